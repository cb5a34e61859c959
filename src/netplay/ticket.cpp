/*
 * Loads the ticket library, keeps its handle, entry point and two optional server texts in
 * file-wide variables, and uses them to fetch tickets. LoadRaveRizid has to succeed before
 * GetTicketSync can reach the library. Each ticket request takes a fresh authorize handle, copies
 * what it needs out of the result and then releases the handle. The texts outlive an unload, so
 * they also affect requests after a later load.
 */
#include "netplay/ticket.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "host/install.h"
#include "host/path.h"
#include "host/registry.h"
#include "netplay/loginmsgs.h"
#include "netplay/raverizid.h"
#include "netplay/tqnloader.h"
#include "netplay/tqnlog.h"

namespace {

constexpr const char* kLibraryName = "RaveRizid.Dll";
constexpr const char* kLibraryKey = "SOFTWARE\\OZCom\\ZedaDivi";

void* gRaveRizidModule = nullptr;
RaveRizidGetAuthorizeFn gGetAuthorize = nullptr;
// Both texts must be non-empty for a request to name its service and server; otherwise the
// library's own settings are used.
char gAuthBaseService[128] = {};
char gAuthServer[128] = {};

// The library's file in the install's network-play folder, by the file part of `path`.
void* OpenTicketLibrary(const char* path, std::string& opened) {
  // A null return covers a missing install folder, a path without a file part and a library that
  // does not open; the caller reports them alike.
  std::string folder;
  if (!host::InstallFolder(folder)) return nullptr;
  std::string name = host::BaseName(host::NormalisePath(path));
  if (name.empty()) return nullptr;
  return OpenHelperLibrary((folder + "/tqn/" + name).c_str(), &opened);
}

// Without a line end strcspn gives the text's length, so the write just replaces the terminator
// with itself. For "abc\r\n" it gives 3 and leaves "abc".
void CutAtLineEnd(char* text) { text[std::strcspn(text, "\r\n")] = 0; }

}  // namespace

bool RaveRizidLoaded() { return gRaveRizidModule != nullptr; }

int LoadRaveRizid(const char* path, const char* baseService, const char* server) {
  NetLogLine("-Loading: ", kLibraryName);
  if (gRaveRizidModule) {
    NetLogLine("  ", kLibraryName, " Already loaded");
    return 0;
  }
  if (!path) {
    NetLogLine("  -Err RaveRizidDllpath is NULL");
    return -1;
  }
  NetLogLine("-Load Path = ", path);
  host::RegCreateKey(host::RegRoot::LocalMachine, kLibraryKey);
  std::string opened;
  void* module = OpenTicketLibrary(path, opened);
  if (!module) {
    NetLogLine("-Err: Can't load DLL: ", path);
    return -1;
  }
  // Set before the entry point is looked up, because FreeRaveRizid does nothing while this is null
  // and the failure path below depends on it to unload.
  gRaveRizidModule = module;
  // A null text leaves the value of an earlier load in place.
  if (baseService) {
    CopyBounded(gAuthBaseService, sizeof gAuthBaseService, baseService);
    NetLogLine("  Setting RaveRizidBaseService = ", gAuthBaseService);
  }
  if (server) {
    CopyBounded(gAuthServer, sizeof gAuthServer, server);
    NetLogLine("  Setting RaveRizidServer = ", gAuthServer);
  }
  gGetAuthorize = reinterpret_cast<RaveRizidGetAuthorizeFn>(::dlsym(module, RAVERIZID_GET_AUTHORIZE));
  if (!gGetAuthorize) {
    NetLogLine("-Err: Can't load ", RAVERIZID_GET_AUTHORIZE);
    FreeRaveRizid();
    return -1;
  }
  NetLogLine("  Loaded ", opened);
  return 0;
}

void FreeRaveRizid() {
  if (!gRaveRizidModule) return;
  NetLogLine("-Free ", kLibraryName);
  // The handle and entry point are cleared only after a successful close. If closing fails, the
  // library still counts as loaded and tickets can still be requested.
  if (::dlclose(gRaveRizidModule) == 0) {
    gRaveRizidModule = nullptr;
    gGetAuthorize = nullptr;
    NetLogLine("  success");
  } else {
    NetLogLine("  Failed Free ", kLibraryName);
  }
}

int GetTicketSync(const char* user, const char* password, const char* serviceId, char* ticket, char* reasonText,
                  size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) {
  if (!gRaveRizidModule || !gGetAuthorize) {
    NetLogLine("  ", kLibraryName, " not loaded, no ticket retrieved");
    return TQN_TICKET_DLL_NOT_LOADED;
  }
  RaveRizidAuthorize* a = gGetAuthorize();
  // A handle without operations cannot be released either, since release is one of those
  // operations.
  if (!a || !a->ops) {
    NetLogLine("  ERR: ", RAVERIZID_GET_AUTHORIZE, " returned NULL");
    return TQN_TICKET_SERVICE_MISSING;
  }
  const RaveRizidResult* r;
  if (gAuthBaseService[0] && gAuthServer[0]) {
    r = a->ops->ticketByService(a, user, password, serviceId, gAuthBaseService, gAuthServer);
    NetLogLine("  RaveRizid using: ", gAuthBaseService, " , ", gAuthServer);
  } else {
    NetLogLine("  RaveRizid using Reg");
    r = a->ops->ticketBySettings(a, user, password, serviceId);
  }
  // Success needs both the flag and a ticket text; a result with the flag but no ticket is handled
  // as a failure.
  if (r && r->succeeded && r->ticket) {
    // The result's texts end with the handle, so they are copied before release, here and on the
    // failure path.
    CopyBounded(ticket, kTQNTicketBufferSize, r->ticket);
    CutAtLineEnd(ticket);
    NetLogLine("  Got the ticket");
    a->ops->release(a);
    return TQN_OK;
  }
  NetLogLine("  GetTicketSync() failed...:");
  // Buffers whose text is null in the result are left as the caller passed them.
  if (r && r->reasonCode) {
    NetLogLine(" ReasonCode:", r->reasonCode);
    CopyBounded(ticket, kTQNTicketBufferSize, r->reasonCode);
  }
  if (r && r->reasonText) {
    NetLogLine(" ReasonText: ", r->reasonText);
    CopyBounded(reasonText, reasonTextSize, r->reasonText);
  }
  if (r && r->reasonUrl) {
    NetLogLine(" ReasonURL: ", r->reasonUrl);
    CopyBounded(reasonUrl, reasonUrlSize, r->reasonUrl);
  }
  a->ops->release(a);
  return TQN_TICKET_FAILED;
}
