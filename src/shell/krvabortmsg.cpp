/*
 * Carries one fatal report from its format string to the closing box. AbortMessage enters the
 * reporting state, builds the text and caption, asks the hook, and then either leaves that state
 * or finishes the process; the numbered traces show how far it came.
 */
#include "shell/krvabortmsg.h"

#include "host/msgbox.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "shell/amf.h"
#include "shell/krvpc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

AMF_MODULE();

char gAbortCaption[256];

namespace {

void Trace(int step) {
  char line[16];
  std::snprintf(line, sizeof line, "KRVAM %d\n", step);
  host::DebugOutput(line);
}

// The file name of a source path: after the last '/' or '\'.
const char* FileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

int AbortMessage(const char* format, ...) {
  Trace(-1);
  Trace(0);
  if (SYS_reportenter()) return 1;
  Trace(1);
  char text[1024] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  Trace(2);
  if (gPlatform.showPosition && gReportFile)
    std::snprintf(gAbortCaption, sizeof gAbortCaption, "%s(%d)", FileName(gReportFile), gReportLine);
  else
    std::snprintf(gAbortCaption, sizeof gAbortCaption, "%s", kClientCaption);
  Trace(3);
  // The caption has to be complete by now, since a hook may read gAbortCaption. An answer of 0
  // cancels the report, and the reporting state is left so that a later report can enter.
  if (ReportHook hook = SYS_getreporthook(); hook && hook(text) == 0) {
    SYS_reportleave();
    return 0;
  }
  Trace(4);
  SYS_reportfinish(text, gAbortCaption, host::kMbSystemModal | host::kMbIconError, Trace);
}

void KrvAbortMsg_ClearLogSwitches() {
  gPlatform.showPosition = 0;
  gPlatform.printOnAbort = 0;
}
