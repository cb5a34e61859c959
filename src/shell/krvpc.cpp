/*
 * Holds the client's shared entry values and writes log lines under the log's lock, so that two
 * callers' lines do not mix.
 */
#include "shell/krvpc.h"

#include <ostream>

#include "netplay/tqnlog.h"

const char* const kClientCaption = "Caldrevo Online";

uint16_t gClientVersion[3];
uint8_t gLauncherLoginData[33];
uint8_t gLauncherLoginData2[17];
uint32_t gExeChecksum;
uint32_t gExitAction;
char gExitUrl[512];
int32_t gDebuggerPresent;

void KrvPc_LogLine(const char* text) {
  if (!gNetLog || !gNetLog->enabled) return;
  gNetLog->Lock();
  *gNetLog << text << std::endl;
  gNetLog->Unlock();
}
