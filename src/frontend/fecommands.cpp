/*
 * Implements the commands that script statements call by name, each bound to its handler by a
 * static GScriptCommand. A handler passes through Refused, which logs and stops the script when
 * FeCommandTrusted turns its source down, then reads its arguments as text through Arg and acts on
 * pages, sounds, dialogs or widgets. Handlers that leave the current page or open something stop
 * the script before they act, while those that play a sound, fill a widget or show a message let
 * it run on. Sound and browser calls go through replaceable function pointers.
 */
#include "frontend/fecommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "audio/audiocmn.h"
#include "catalog/dbjunkyd.h"
#include "db/dbserver.h"
#include "db/dbstatus.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "gui/gdialog.h"
#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "gui/ghdocument.h"
#include "gui/ghform.h"
#include "gui/ghtrust.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "shell/gmesetup.h"

namespace {

// The table ends with a row whose name is null, so a new sound must go above that row to be found.
struct tSoundName {
  const char* name;
  int32_t id;
};

// Searched from the top; the ids are the front-end bank's sounds.
constexpr tSoundName kSounds[] = {
    {"SFX_Klick1_ptc", 0},        {"SFX_Klick2_ptc", 1},          {"SFX_Klick6_ptc", 2},
    {"SFX_Clik1_ptc", 3},         {"SFX_Clik4_ptc", 4},           {"SFX_Clik5_ptc", 5},
    {"SFX_Flip1_ptc", 6},         {"SFX_Flip5_ptc", 7},           {"SFX_MetalClick3_ptc", 8},
    {"SFX_BookOpen2_ptc", 9},     {"SFX_BookOpen3_ptc", 10},      {"SFX_BookOpen4_ptc", 11},
    {"SFX_Book1_ptc", 12},        {"SFX_Book2_ptc", 13},          {"SFX_Book3_ptc", 14},
    {"SFX_MetalClick2_ptc", 15},  {"SFX_MetalClick4_ptc", 16},    {"SFX_MetalClick5_ptc", 17},
    {"SFX_MetalClick6_ptc", 18},  {"SFX_MetalClick7_ptc", 19},    {"SFX_MetalClick8_ptc", 20},
    {"SFX_Squeek2_ptc", 21},      {"SFX_Squeek8_ptc", 22},        {"SFX_Squeek9_ptc", 23},
    {"SFX_PinkSlip1_ptc", 24},    {"SFX_PinkSlip3_ptc", 25},      {"SFX_PinkSlip5_ptc", 26},
    {"SFX_Button2_ptc", 27},      {"SFX_Button3_ptc", 28},        {"SFX_Slide13_ptc", 29},
    {"SFX_MetalSlide_ptc", 64},   {"SFX_Horn_ptc", 65},           {"SFX_MetalSafe_ptc", 66},
    {"SFX_FErace_ptc", 67},       {"SFX_FEraceA_ptc", 68},        {"SFX_HotIdle_ptc", 69},
    {"SFX_CarInStop_ptc", 70},    {"SFX_CarInGarageStop_ptc", 71}, {"SFX_repair_ptc", 72},
    {"SFX_modify1_ptc", 73},      {"SFX_modify2_ptc", 74},        {"SFX_modify3_ptc", 75},
    {"SFX_stopscreech_ptc", 76},  {"SFX_RadioButton_ptc", 77},    {"SFX_ChatOpen_ptc", 78},
    {"SFX_ChatClose_ptc", 79},    {"SFX_PlayerOpen_ptc", 80},     {"SFX_PlayerClose_ptc", 81},
    {"SFX_Slide4_ptc", 82},       {"SFX_Radiotuner_ptc", 96},     {"SFX_Radiooneshot1_ptc", 97},
    {nullptr, -1},
};

// Null selects the default function. Both pointers are tested at each call, so a change takes
// effect with the next command.
FeCommandSoundFn gSound = nullptr;
FeCommandBrowserFn gBrowser = nullptr;

// Null text becomes an empty string, so handlers can test the first character or parse the result
// without a null check.
const char* Arg(GScript* script, GScriptStatement* statement, int index) {
  const char* text = statement->GetArg(index, script).GetText();
  return text ? text : "";
}

// A command of a page that may not run it stops the script there: whatever follows was written
// by the same page.
bool Refused(GScript* script, const char* command) {
  // A script that may run commands leaves here before anything is logged or stopped, so handlers
  // can make this call first and simply carry on.
  if (FeCommandTrusted(script)) return false;
  const char* url = script->GetSourceUrl().GetText();
  char line[600];
  // snprintf cuts a very long page address to fit the 600 bytes and still ends the line with a
  // null.
  std::snprintf(line, sizeof line, "%s: the page %s is not a trusted page; the command is ignored", command,
                url ? url : "");
  GHLog(line);
  script->Stop();
  return true;
}

// Reads leading decimal digits and ignores the rest: "640px" gives 640, and text without a number
// gives 0.
int32_t ToInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// A target id set on the script wins over its parent widget. The result can be null, so callers
// test it before dispatching.
GUI* ScriptWidget(GScript* script) {
  if (script->mTargetId) return GGetWidget(script->mTargetId);
  return script->mParent;
}

// Text that is not a number parses to 0, which is taken as no lobby. The page name comes from the
// lobby itself, and the id goes along with it to the page change.
int OpenLobby(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VOpenLobby")) return 0;
  // Stopping comes before the lobby is looked up, so the rest of the script is dropped even when
  // the id proves unknown and no page opens.
  script->Stop();
  const auto id = static_cast<uint32_t>(std::strtoul(Arg(script, statement, 0), nullptr, 10));
  if (id && FeScreens().lobbyExists(id)) {
    const char* page = FeScreens().lobbyGetPageName(id);
    if (page && *page) FeGotoPage(page, id, 1);
  }
  return 0;
}

// Takes the page name straight from the script and passes 0 where OpenLobby passes a lobby id.
int OpenScreen(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VOpenScreen")) return 0;
  script->Stop();
  const char* page = Arg(script, statement, 0);
  if (*page) FeGotoPage(page, 0, 1);
  return 0;
}

int PlaySound(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VPlaySound")) return 0;
  const int32_t id = FeCommandSoundId(Arg(script, statement, 0));
  // Id 0 is a real sound, so only the -1 of an unknown name is silent; the script continues either
  // way.
  if (id >= 0) (gSound ? gSound : AudioCmn_PlayFeSound)(id, gGameOptions.audio.volumes[1]);
  return 1;
}

// The popup keeps its border around a frame of the size asked for.
void RunPopup(const GString& url, int32_t width, int32_t height) {
  GUI* dialog = FeCreateNamedDialog("HPopup", "GDialog", nullptr);
  if (!dialog) return;
  // The dialog must hold a GHFrame under this name. The type is checked before the cast below, and
  // the dialog is destroyed on this path because nothing else would release it.
  GUI* child = dialog->FindChild("<HFRAME>");
  if (!child || !child->IsA("GHFrame")) {
    GDestroyWidget(dialog);
    return;
  }
  auto* frame = static_cast<GHFrame*>(child);
  frame->Navigate(url);
  // Grows the dialog by the frame's change in size. With a 540 wide dialog around a 500 wide
  // frame, asking for 640 adds 140 and gives 680, so the 40 of border remains. This must precede
  // the frame's own resize, or the difference would be 0.
  dialog->mBounds.width += width - frame->mBounds.width;
  dialog->mBounds.height += height - frame->mBounds.height;
  frame->mBounds.width = width;
  frame->mBounds.height = height;
  dialog->RunModal();
  GDestroyWidget(dialog);
}

int Popup(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VPopup")) return 0;
  script->Stop();
  const GString url(Arg(script, statement, 0));
  const char* width = Arg(script, statement, 1);
  const char* height = Arg(script, statement, 2);
  // All three arguments are required. The script is already stopped by now, so an incomplete
  // command ends it without opening anything.
  if (url.GetLength() == 0 || !*width || !*height) return 0;
  if (!FeCommandWebAddress(url)) {
    GHLog("VPopup: only http and https addresses open in a popup");
    return 0;
  }
  RunPopup(url, ToInt(width), ToInt(height));
  return 0;
}

int LaunchBrowser(GScript* script, GScriptStatement* statement, int32_t) {
  const char* given = Arg(script, statement, 0);
  // An empty address is dropped before the page is checked, so it neither logs a refusal nor stops
  // the script.
  if (!*given) return 1;
  if (Refused(script, "VLaunchBrowser")) return 0;
  script->Stop();
  std::string url(given);
  // Strips at most one quote from each end. An argument that is a single quote is empty after the
  // first step, which is why emptiness is tested again before back() is called.
  if (!url.empty() && url.front() == '"') url.erase(0, 1);
  if (!url.empty() && url.back() == '"') url.pop_back();
  if (!FeCommandWebAddress(GString(url.c_str()))) {
    GHLog("VLaunchBrowser: only http and https addresses open in the browser");
    return 0;
  }
  (gBrowser ? gBrowser : FeOpenWebPage)(url.c_str());
  return 0;
}

int ShowPage(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VShowPage")) return 0;
  const char* flag = Arg(script, statement, 0);
  // Without an argument no event is posted, which differs from an explicit "0", posted as the
  // value 0.
  if (*flag) FePostToInterface(kFeEventShowPage, ToInt(flag), 0);
  return 1;
}

// Accepts either a numeric id, shown directly, or a name, which is first looked up in the
// database.
int ViewPersona(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VViewPersona")) return 0;
  std::string who(Arg(script, statement, 0));
  if (who.empty()) return 1;
  const auto first = who.find_first_not_of(" \t");
  const auto last = who.find_last_not_of(" \t");
  // Cuts blanks and tabs from both ends: for two spaces, "12" and a space, first is 2 and last is
  // 3, so substr(2, 2) keeps "12". Text of blanks only has no first position and becomes empty.
  who = first == std::string::npos ? std::string() : who.substr(first, last - first + 1);
  script->Stop();
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page || who.empty()) return 1;
  const auto id = static_cast<uint32_t>(std::strtoul(who.c_str(), nullptr, 10));
  if (id) {
    FeScreens().lobbyViewPersona(page, id);
    return 1;
  }
  DbStatusWord status{0};
  DbGetIdList(who.c_str(), &status);
  if (FeWaitForRequest(&status, gFeTextProvider.FindTextId("kTxtPleaseWait"), gFeTextProvider.FindTextId("kTxtCaldrevo"), 1, nullptr)) {
    const intptr_t result = status.load();
    // The status word holds either a small status code or the address of the result block. Only
    // values above 255 are read as an address; smaller ones must not be dereferenced.
    if (result > 255) {
      const auto* list = reinterpret_cast<const DbIdList*>(result);
      if (list->count > 0 && list->ids[0]) FeScreens().lobbyViewPersona(page, list->ids[0]);
      // The block is released even when the list is empty, and only after its first id has been
      // used.
      DbFreeIdList(result);
    }
  }
  return 1;
}

int Message(GScript* script, GScriptStatement* statement, int32_t) {
  if (Refused(script, "VMessage")) return 0;
  const char* text = Arg(script, statement, 0);
  if (*text) FeMessageBox(kFeBoxOk, GString(text), GString(Arg(script, statement, 1)));
  return 1;
}

int WebKey(GScript* script, GScriptStatement*, int32_t) {
  if (Refused(script, "VWebKey")) return 0;
  if (GUI* widget = ScriptWidget(script)) {
    char text[16];
    // Eight hex digits and the terminator fit well within 16 bytes. The buffer lives on this stack
    // frame, so a receiver that keeps the text beyond the event needs its own copy.
    std::snprintf(text, sizeof text, "%x", DbGetWebKey());
    widget->DispatchEvent(HEVENT_SETVALUE, reinterpret_cast<GEventParam>(text), 0);
  }
  return 1;
}

int RoomServerId(GScript* script, GScriptStatement*, int32_t) {
  if (Refused(script, "VRoomServerId")) return 0;
  if (GUI* widget = ScriptWidget(script)) {
    cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
    // One byte longer than the name field and zeroed, so a name that fills the field without a
    // terminator still ends properly after the copy. The copy length comes from the chat server's
    // field, so the game room field must be at least as long.
    char text[sizeof lobby->chatServer.roomServerName + 1] = {};
    const char* name = (FeIsLobbyPage() || FeIsPitPage()) ? lobby->gameRoomServer.roomServerName
                                                          : lobby->chatServer.roomServerName;
    std::memcpy(text, name, sizeof text - 1);
    widget->DispatchEvent(HEVENT_SETVALUE, reinterpret_cast<GEventParam>(text), 0);
  }
  return 1;
}

// Registered in this order, each at the head of the list; destroyed in reverse at exit.
GScriptCommand gRoomServerId("VRoomServerId", RoomServerId);
GScriptCommand gWebKey("VWebKey", WebKey);
GScriptCommand gPlaySound("VPlaySound", PlaySound);
GScriptCommand gPopup("VPopup", Popup);
GScriptCommand gOpenScreen("VOpenScreen", OpenScreen);
GScriptCommand gOpenLobby("VOpenLobby", OpenLobby);
GScriptCommand gLaunchBrowser("VLaunchBrowser", LaunchBrowser);
GScriptCommand gViewPersona("VViewPersona", ViewPersona);
GScriptCommand gShowPage("VShowPage", ShowPage);
GScriptCommand gMessage("VMessage", Message);

}  // namespace

int32_t FeCommandSoundId(const char* name) {
  if (!name || !*name) return -1;
  // Stops at the row with the null name; id 0 is a valid result, hence -1 for no match.
  for (const tSoundName* s = kSounds; s->name; ++s)
    if (std::strcmp(s->name, name) == 0) return s->id;
  return -1;
}

bool FeCommandTrusted(const GScript* script) {
  // A null script is refused, while one without a source address is accepted before
  // GHIsTrustedPage is asked.
  if (!script) return false;
  const GString& url = script->GetSourceUrl();
  return url.GetLength() == 0 || GHIsTrustedPage(url);
}

bool FeCommandWebAddress(const GString& url) {
  const char* text = url.GetText();
  if (!text) return false;
  // Compares the scheme without regard to case, so capitals pass, but a leading blank or quote
  // fails. LaunchBrowser therefore strips its quotes first.
  return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

void FeCommandsSetSound(FeCommandSoundFn fn) { gSound = fn; }
void FeCommandsSetBrowser(FeCommandBrowserFn fn) { gBrowser = fn; }
