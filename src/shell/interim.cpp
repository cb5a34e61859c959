#include "shell/interim.h"

#include "host/process.h"

#include <cstdio>

void Clock_Start() {}
void Clock_Stop() {}

void Loading_ShowTitle(const char*) {}
void Loading_Show() {}
void Loading_Refresh(float) {}
void Loading_SetProgress(int, float) {}
void Loading_SendProgress(int, float) {}
void Loading_ClearProgress(int) {}
void Loading_ShowPlayers() {}
void Loading_ShowReady(int) {}
int Loading_ShowAbort() { return 1; }

static int gWaitKey;
void FeTools_SetWaitKey(int key) { gWaitKey = key; }

int Browser_Open(const char* url) { return url && host::OpenUrl(url) ? 1 : 0; }

void Force_Setup() {}
void Force_Reset() {}
void Force_Free() {}
void Input_Setup() {}
void OzInput_SetMouseRange(int, int, int, int) {}

void OzInput_Startup() {}
void OzInput_Shutdown() {}
