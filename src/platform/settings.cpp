/*
 * Holds the process-wide settings and picks the report routine at each call.
 */
#include "platform/settings.h"

#include "platform/sysabort.h"

PlatformSettings gPlatform;
const char* gReportFile = nullptr;
int gReportLine = 0;

ReportRoutine PLATFORM_report() { return gPlatform.report ? gPlatform.report : &SYS_abort; }
