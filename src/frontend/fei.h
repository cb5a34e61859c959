// The front end's pass: start-up, the page loop from the start page until a page ends the front
// end with a race, a replay or an exit, and shutdown. Also the loading of the front end's
// description files and the page log line sent to the database server.
#pragma once
#include <atomic>
#include <cstdint>

class FEInterface;
class VInterface;
class FESystem;
class GCallbackList;
class GUI;
class GSystem;

// The page shown now (null between pages) and its widget id (0 then).
extern VInterface* gFePage;
// Read by the window and database threads to post to the page (FePostToInterface).
extern std::atomic<uint32_t> gFePageId;
extern FESystem* gFeSystem;
// Page history, newest first (entries are made by the page services).
extern GCallbackList* gFeHistory;
// The page to start at after a race or replay started from a page; survives front-end passes.
extern char gFeReturnPage[256];
// "system\gui.viv" while the front end is up.
extern void* gFeArchive;

// Front-end results of FeRunPages.
enum : int { kFeRunRace = 8, kFeRunReplay = 16, kFeRunLeave = 13 };

// Page exit codes (the page's modal result).
enum : int {
  kFeExitNext = 4,
  kFeExitClient = 6,
  kFeExitFailed = 7,
  kFeExitRoomRace = 16,
  kFeExitBrowser = 18,
  kFeExitPatcher = 19,
  kFeExitPageRace = 20,
  kFeExitReplay = 21,
};

// Brings the toolkit and the front end's devices up; a failure ends the process.
void FeStartup();
// Shows pages from the start page (null: FeChooseStartPage) until one ends the front end: 8 run a
// race, 16 run a replay, 13 leave the client.
int FeRunPages(const char* startPage);
// Takes the front end down; the toolkit's shutdown result (0, 11 not started, 12 leaks).
int FeShutdown();

// The front-end result and log name of a page's exit code; sets the exit action for 18 and 19.
struct tFeExitMapping {
  int result;
  const char* logName;
};
tFeExitMapping FeMapExitCode(int exitCode);

// The page log line for a name: "yy/mm/dd hh:mm:ss" in double quotes, the name, the lobby id.
// Writes at most size - 1 characters (255 are kept by the caller); the length written.
int FeFormatPageLog(char* out, int size, const char* name, uint32_t lobbyId, int64_t unixTime);
// Sends the page log line for the name to the database server (report kind 0); nothing waits.
void FeLogPage(const char* name);
const char* FeChooseStartPage();

// Description files: the archive, the two files every page needs and, with a name, the files
// of that section of "system\cmn.ctrls" with everything their CHILDREN keys reach.
void FeLoadGuiResources(const char* section);
void FeReleaseGuiResources(const char* section);
// Hands the shape of every "GStaticImage.mShape" key of the files of a section of
// "system\cmn.ctrls" (keys with a non-zero value) to the device's shape loader.
void FePreloadArtShapes(GSystem* device, const char* section);
// Calls the callback for every key of every section of a description file. 0 when the file has
// no sections (missing or empty).
using FeWalkCallback = void (*)(const char* key, const char* value, void* user);
int FeWalkDescriptionFile(const char* file, FeWalkCallback callback, void* user);
void FeInstallTextProvider();

// The keyboard's hook: Alt+Enter (first press) switches between full screen and window.
int32_t FeAltEnterHook(GUI* target, int32_t type, int32_t key, int32_t flags);
// The hook the front end installs on the keyboard: Alt+Enter as above, and the page's hot keys
// Alt+F4 and Alt+O while a box runs over the page.
int32_t FeHotKeyHook(GUI* target, int32_t type, int32_t key, int32_t flags);

// The platform's double-click time (milliseconds) in the toolkit's 128 Hz ticks.
int32_t FeDoubleClickTicks(uint32_t milliseconds);
