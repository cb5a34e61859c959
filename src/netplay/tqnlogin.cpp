// The login interface object, its creation and release, and the operations that need no server.
#include "netplay/tqnlogin.h"

#include <cstring>
#include <new>

#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/ticket.h"
#include "netplay/tqnlog.h"

cTQNLoginInterface* gLoginInterface = nullptr;
int32_t gMaxPersonaCount = 0;
int32_t gDeleteWaitTime = 0;

namespace {
// The login interface's own version, which callers may compare theirs with.
constexpr const char* kLoginVersion = "2.0.0.4";
}  // namespace

cTQNLoginInterface* TQNLogin_GetInterface(const char* ticketLibraryPath, const char* baseService, const char* server) {
  if (gLoginInterface) return gLoginInterface;
  NetLogLine("Start TQNLogin Log");
  if (LoadRaveRizid(ticketLibraryPath, baseService, server) != 0) {
    NetLogLine("Failed to load RaveRizid.Dll path=", ticketLibraryPath ? ticketLibraryPath : "");
    return nullptr;
  }
  gLoginInterface = new (std::nothrow) cTQNLoginInterface;
  return gLoginInterface;
}

void TQNLogin_ReleaseInterface() {
  if (!gLoginInterface) return;
  FreeRaveRizid();
  delete gLoginInterface;
  gLoginInterface = nullptr;
  NetLogLine("End TQNLogin Log");
}

int32_t cTQNLoginInterface::TQNSetLoginServer(const char* host, int16_t port) {
  std::lock_guard<std::mutex> g(gLoginServerLock);
  CopyBounded(gLoginHost, sizeof gLoginHost, host);
  gLoginPort = port;
  return 0;
}

int32_t cTQNLoginInterface::TQNLoginUnsupported(uint32_t, TQNIdleCallback, intptr_t) { return TQN_NOT_IMPLEMENTED; }

int32_t cTQNLoginInterface::TQNGetMaxPersonaCount() { return gMaxPersonaCount; }
int32_t cTQNLoginInterface::TQNGetDeleteWaitTime() { return gDeleteWaitTime; }

int32_t cTQNLoginInterface::TQNCheckLoginVersion(const char* version) {
  // What a matching or a differing version should answer was never settled: the comparison is
  // made and every version is accepted.
  (void)CompareVersion(kLoginVersion, version, 2);
  return 0;
}

double NetworkToDouble(uint32_t first, uint32_t second) {
  uint8_t image[8];
  std::memcpy(image, &first, 4);
  std::memcpy(image + 4, &second, 4);
  uint64_t bits = 0;
  for (uint8_t b : image) bits = (bits << 8) | b;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float NetworkToFloat(uint32_t word) {
  uint8_t image[4];
  std::memcpy(image, &word, 4);
  uint32_t bits = tqn::GetBE32(image);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

