#include "frontend/fei.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/dbcode.h"
#include "db/dbserver.h"
#include "frontend/fedbhook.h"
#include "frontend/feerrors.h"
#include "frontend/fepages.h"
#include "frontend/feinterface.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/vwidgets.h"
#include "graphics/winstate.h"
#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gcontainer.h"
#include "gui/gini.h"
#include "gui/ginetio.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "host/system.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/sysabort.h"
#include "render/draw.h"
#include "shell/ozinput.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/interim.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/platform.h"

VInterface* gFePage = nullptr;
std::atomic<uint32_t> gFePageId{0};
FESystem* gFeSystem = nullptr;
GCallbackList* gFeHistory = nullptr;
char gFeReturnPage[256] = "";
void* gFeArchive = nullptr;

namespace {

constexpr const char* kControlsFile = "system\\cmn.ctrls";
constexpr const char* kDialogsFile = "system\\GDialogs.gui";
constexpr const char* kInterfaceFile = "System\\GInterface.gui";
constexpr uint32_t kToolkitPool = 0x800000;
int64_t gFeArchiveSize = 0;

// The toolkit does not check that a page's section exists; a page without one must fail to
// build, not come up as an empty screen.
bool PageDescribed(const char* name) {
  GPropertyFile file(kInterfaceFile);
  const std::string section = std::string(name) + ".FEInterface";
  return file.HasSection(section.c_str()) != 0;
}

// A depth-first walk through the CHILDREN keys. Each file is walked at most once per walk, so a
// description that names itself (directly or through others) cannot recurse for ever.
struct tWalk {
  std::vector<std::string> seen;
  void (*onFile)(const char* file, tWalk& walk) = nullptr;
  GSystem* device = nullptr;
};

bool SeenBefore(tWalk& walk, const char* file) {
  std::string key(file);
  for (char& c : key) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string& s : walk.seen)
    if (s == key) return true;
  walk.seen.push_back(key);
  return false;
}

void WalkFile(const char* file, tWalk& walk);

void OnKey(const char* key, const char* value, void* user) {
  auto& walk = *static_cast<tWalk*>(user);
  if (!std::strcmp(key, "CHILDREN")) {
    WalkFile(value, walk);
  } else if (walk.device && !std::strcmp(key, "GStaticImage.mShape") && value && *value) {
    walk.device->LoadShape(value);
  }
}

void WalkFile(const char* file, tWalk& walk) {
  if (!file || !*file || SeenBefore(walk, file)) return;
  if (walk.onFile) walk.onFile(file, walk);
  FeWalkDescriptionFile(file, OnKey, &walk);
}

void AcquireFile(const char* file, tWalk&) { GDescriptionFile::Acquire(file); }
void ReleaseFile(const char* file, tWalk&) { GDescriptionFile::Release(file); }

// Walks each file named by a key of the section of "system\cmn.ctrls"; keys whose value does
// not read as a non-zero number are left out when onlyEnabled is set.
void WalkControlsSection(const char* section, tWalk& walk, bool onlyEnabled) {
  GPropertyFile controls(kControlsFile);
  if (!controls.HasSection(section)) return;
  controls.SelectSection(section);
  std::vector<std::string> files;
  for (int32_t i = 0; i < controls.GetKeyCount(); ++i) {
    if (onlyEnabled && controls.GetValueAt(i).ToInt() == 0) continue;
    const char* name = controls.GetKeyName(i).GetText();
    if (name && *name) files.emplace_back(name);
  }
  for (const std::string& f : files) WalkFile(f.c_str(), walk);
}

std::string DataFile(int path, const char* name) { return std::string(Paths_GetPath(path)) + name; }

int32_t CurrentLobbyId() { return static_cast<int32_t>(GmeSetup_Get32(kRsLobbyId)); }

}  // namespace

int32_t FeDoubleClickTicks(uint32_t milliseconds) {
  return static_cast<int32_t>(static_cast<uint64_t>(milliseconds) * 128u / 1000u);
}

int32_t FeAltEnterHook(GUI*, int32_t type, int32_t key, int32_t flags) {
  if (type != GEVENT_KEYDOWN || key != 28 || !(flags & 0x300000) || (flags & 0xFF)) return 0;
  Window_ToggleFullScreen();
  return 1;
}

int32_t FeHotKeyHook(GUI* target, int32_t type, int32_t key, int32_t flags) {
  if (FeAltEnterHook(target, type, key, flags)) return 1;
  // The page hears its hot keys as the modal widget's key-down, which goes only to the top of the
  // modal runs: under a box (the login's waits are boxes all through the login) it would never
  // see them. The key goes to the page as its own, and is handled there when its queue runs, not
  // in the middle of the keyboard's frame.
  if (type != GEVENT_KEYDOWN || (flags & 0xFF) || !(flags & kFeAltFlags)) return 0;
  if (key != kFeKeyF4 && key != kFeKeyO) return 0;
  GUI* modal = GGetModalWidget();
  if (!gFePage || !modal || modal == static_cast<GUI*>(gFePage)) return 0;
  gFePage->PostEvent(GEVENT_MODALKEYDOWN, key, flags);
  return 1;
}

void FeInstallTextProvider() { GSetTextProvider(&gFeTextProvider); }

namespace {
// What the online request sink asks of the front end while a blocking online call waits.
int SinkUpdateGui(uint32_t receiver) { return FeUpdateGui(GGetWidget(receiver)); }
void SinkReportError(int32_t code, const char* title, const void* overrides) {
  FeReportError(code, GString(title ? title : ""), static_cast<const tFeErrorOverride*>(overrides));
}

// The system interface with its fonts, palettes and shapes, the page history and the fetcher with
// its transfer handle.
void FreeFrontEndTables() {
  if (gFeSystem) {
    gFeSystem->ReleaseCurrent();
    delete gFeSystem;
    gFeSystem = nullptr;
  }
  delete gFeHistory;
  gFeHistory = nullptr;
  GInetIO::Shutdown();
}

// The window's close outside a race ends the process from the platform's exit routines, past the
// page loop and FeShutdown, so the tables are freed there too. The database thread calls into the
// front end (its hooks, the answers it posts): it ends first, as it would later in the routines.
void FreeFrontEndAtExit() {
  gOnlineSinkHooks.updateGui = nullptr;
  gOnlineSinkHooks.reportError = nullptr;
  DbExitHook();
  FeDbHookUnsubscribe();
  FreeFrontEndTables();
}
}  // namespace

void FeStartup() {
  FeTracker_ClearOpenCount();
  gOnlineAbortPending = 0;

  const int mode = Platform_CheckDisplayMode(800, 600, Platform_GetDesktopBpp());
  Screen_SetVideoMode(mode, 0);

  if (GStartup(kToolkitPool) != 0) SYS_abort("%s(%d): Could not initialize UI", __FILE__, __LINE__);
  GSetViewScale(GRect(0, 0, 800, 600), GRect(gScreenRect.x, gScreenRect.y, gScreenRect.width, gScreenRect.height));

  FeInstallTextProvider();
  GSetDescriptionPath(Paths_GetPath(17));
  GSetDataPath(Paths_GetPath(1));

  if (GInetIO::Startup(nullptr, nullptr, nullptr, nullptr) != GINET_STARTED)
    SYS_abort("%s(%d): Could not establish internet connection.", __FILE__, __LINE__);

  auto* keyboard = new GKeyboardDevice;
  keyboard->SetKeyHook(FeHotKeyHook);
  GAddFrameHandler(keyboard);
  // A force-feedback mouse plays its effects as the cursor enters buttons and links.
  if (OzInput_FfMouseActive())
    GAddFrameHandler(new FeTactileMouse);
  else
    GAddFrameHandler(new GMouseDevice);

  GSetDoubleClickTime(FeDoubleClickTicks(host::DoubleClickTime()));

  gFeSystem = new FESystem;
  gFeSystem->MakeCurrent();
  gFeSystem->Reload();

  gFeHistory = new GCallbackList;
  FeTrackerStart();
  FeLoadGuiResources("CONTROLS");
  FeDbHookSubscribe();
  gOnlineSinkHooks.updateGui = SinkUpdateGui;
  gOnlineSinkHooks.reportError = SinkReportError;
  SYS_atexit(FreeFrontEndAtExit);
}

int FeShutdown() {
  gOnlineSinkHooks.updateGui = nullptr;
  gOnlineSinkHooks.reportError = nullptr;
  FeDbHookUnsubscribe();
  GmeSetup_SavePlayerOptions(nullptr);
  FeScreens().chatLeaveChannel();
  FeReleaseGuiResources("CONTROLS");
  FeTrackerStop();
  SYS_removeexit(FreeFrontEndAtExit);
  FreeFrontEndTables();
  return GShutdown();
}

void FeLoadGuiResources(const char* section) {
  // The platform's reporting load ends the process on a missing file; a missing archive only
  // means the loose description files are read, so it is looked for first.
  const std::string archive = DataFile(17, "system\\gui.viv");
  if (FILE_exists(archive.c_str())) {
    gFeArchive = FILE_loadsizereport(archive.c_str(), &gFeArchiveSize, 0);
  } else {
    KrvPc_LogLine("system\\gui.viv is missing: the loose description files are read.");
  }
  if (gFeArchive) GSetDescriptionArchive(gFeArchive, static_cast<size_t>(gFeArchiveSize));
  GDescriptionFile::Acquire(kDialogsFile);
  GDescriptionFile::Acquire(kInterfaceFile);
  if (section) {
    tWalk walk;
    walk.onFile = AcquireFile;
    WalkControlsSection(section, walk, false);
  }
}

void FeReleaseGuiResources(const char* section) {
  if (section) {
    tWalk walk;
    walk.onFile = ReleaseFile;
    WalkControlsSection(section, walk, false);
  }
  GDescriptionFile::Release(kDialogsFile);
  GDescriptionFile::Release(kInterfaceFile);
  GSetDescriptionArchive(nullptr);
  if (gFeArchive) MEM_free(gFeArchive);
  gFeArchive = nullptr;
  gFeArchiveSize = 0;
}

void FePreloadArtShapes(GSystem* device, const char* section) {
  if (!device || !section) return;
  tWalk walk;
  walk.device = device;
  WalkControlsSection(section, walk, true);
}

int FeWalkDescriptionFile(const char* file, FeWalkCallback callback, void* user) {
  if (!file || !callback) return 0;
  GPropertyFile description(file);
  const int32_t sections = description.GetSectionCount();
  // Names are copied first: a callback may open the same file again.
  std::vector<std::string> names;
  for (int32_t s = 0; s < sections; ++s) {
    const char* name = description.GetSectionName(s).GetText();
    names.emplace_back(name ? name : "");
  }
  for (const std::string& section : names) {
    description.SelectSection(section.c_str());
    std::vector<std::pair<std::string, std::string>> keys;
    for (int32_t k = 0; k < description.GetKeyCount(); ++k) {
      const char* key = description.GetKeyName(k).GetText();
      const char* value = description.GetValueAt(k).GetText();
      keys.emplace_back(key ? key : "", value ? value : "");
    }
    for (const auto& [key, value] : keys) callback(key.c_str(), value.c_str(), user);
  }
  return sections > 0 ? 1 : 0;
}

int FeFormatPageLog(char* out, int size, const char* name, uint32_t lobbyId, int64_t unixTime) {
  if (!out || size <= 0) return 0;
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  if (!std::strftime(stamp, sizeof stamp, "%y/%m/%d %H:%M:%S", &local)) stamp[0] = 0;
  int n = std::snprintf(out, static_cast<size_t>(size), "\"%s\",%s,%u", stamp, name ? name : "", lobbyId);
  if (n < 0) n = 0;
  return n < size ? n : size - 1;
}

void FeLogPage(const char* name) {
  char line[256];
  FeFormatPageLog(line, sizeof line, name, static_cast<uint32_t>(CurrentLobbyId()), std::time(nullptr));
  DbSendReport(0, line);
}

const char* FeChooseStartPage() {
  if (!Online_Lobby()->connected.load()) return "Login";
  const uint32_t lobby = FeScreens().lobbyResume();
  if (lobby) {
    const char* page = FeScreens().lobbyGetPageName(lobby);
    return page ? page : "Home";
  }
  return gFeReturnPage[0] ? gFeReturnPage : "Home";
}

tFeExitMapping FeMapExitCode(int exitCode) {
  switch (exitCode) {
    case kFeExitRoomRace:
    case kFeExitPageRace:
      return {kFeRunRace, "Simulation"};
    case kFeExitReplay:
      return {kFeRunReplay, "Simulation(replay)"};
    case kFeExitBrowser:
      if (gExitUrl[0]) gExitAction = 1;
      return {kFeRunLeave, "ExitToBrowser"};
    case kFeExitPatcher:
      gExitAction = 2;
      return {kFeRunLeave, "ExitToTamsel"};
    default:
      return {kFeRunLeave, "ExitToSystem"};
  }
}

int FeRunPages(const char* startPage) {
  // The name is copied: the start page may be gFeReturnPage, which the page's end rewrites.
  std::string page = startPage ? startPage : FeChooseStartPage();
  int exitCode = kFeExitNext;
  if (gFeSystem) {
    gFeSystem->FlushCaches();
    FePreloadArtShapes(gFeSystem, "ART");
  }
  while (!page.empty() && exitCode == kFeExitNext) {
    FeLogPage(page.c_str());
    KrvPc_LogLine(("Front-end page " + page).c_str());
    if (page == "Login" && gFeHistory) gFeHistory->RemoveAll();
    if (gFeSystem) gFeSystem->Reload();
    GUI* created = PageDescribed(page.c_str()) ? GCreateInterface(page.c_str(), "FEInterface") : nullptr;
    Draw_BeginScene();
    auto* shown = created && created->IsA("FEInterface") ? static_cast<FEInterface*>(created) : nullptr;
    if (!shown) {
      delete created;
      exitCode = kFeExitFailed;
      break;
    }
    exitCode = shown->RunModal();
    // The last picture of the page stays up with the wait cursor while the next one is built.
    for (int i = 0; i < 2; ++i) {
      if (GGetSystem()) GGetSystem()->SetCursor(2);
      GDrawWidget(shown);
    }
    page = shown->GetNextPage().GetText() ? shown->GetNextPage().GetText() : "";
    delete shown;
    gFePage = nullptr;
  }
  if (gFeHistory) gFeHistory->RemoveAll();
  const tFeExitMapping mapping = FeMapExitCode(exitCode);
  FeLogPage(mapping.logName);
  KrvPc_LogLine(mapping.logName);
  return mapping.result;
}
