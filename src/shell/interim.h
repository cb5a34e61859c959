// Services of the game shell that the game main calls before their own modules are written.
// Each keeps its final name and moves to its module when that is built; none of them claims to
// do more than it does (most do nothing yet, and say so here).
#pragma once
#include <cstdint>

// The front-end mouse read: buttons (bits 0-3 down, 8-11 released since the last read) and
// position. No mouse is read yet: no buttons, at (0, 0).
void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y);

// Loading screen: nothing is drawn yet; Loading_ShowAbort answers 1.
void Loading_ShowTitle(const char* name);
void Loading_Show();
void Loading_Refresh(float progress);
void Loading_SetProgress(int player, float progress);
void Loading_SendProgress(int player, float progress);
void Loading_ClearProgress(int cars);
void Loading_ShowPlayers();
void Loading_ShowReady(int on);
int Loading_ShowAbort();

// Front-end tools. The wait key is kept, and read by nothing yet.
void FeTools_SetWaitKey(int key);
// Opens a web address in the browser (http and https only).
int Browser_Open(const char* url);

#include "shell/readyviv.h"

// In-race force feedback: none does anything yet.
void Force_Setup();
void Force_Reset();
void Force_Free();
struct Cars_tCar;
void Force_StartRaceEffects();
void Force_StopRaceEffects();
Cars_tCar* Force_FindPlayerCar();  // null: no force-feedback controller follows a car
void Force_UpdateEffects(Cars_tCar* car);
