#include "shell/interim.h"

#include "host/process.h"

#include <cstdio>

void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y) {
  if (buttons) *buttons = 0;
  if (x) *x = 0;
  if (y) *y = 0;
}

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
void Force_StartRaceEffects() {}
void Force_StopRaceEffects() {}
Cars_tCar* Force_FindPlayerCar() { return nullptr; }
void Force_UpdateEffects(Cars_tCar*) {}
