// Services of the game shell that the game main calls before their own modules are written.
// Each keeps its final name and moves to its module when that is built; none of them claims to
// do more than it does (most do nothing yet, and say so here).
#pragma once
#include <cstdint>

// Game clock and its input thread: not running yet.
void Clock_Start();
void Clock_Stop();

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

// In-race force feedback, game controls, front-end mouse: none does anything yet.
void Force_Setup();
void Force_Reset();
void Force_Free();
void Input_Setup();
void OzInput_SetMouseRange(int x, int y, int width, int height);

// Game controllers (their start and end at the platform set-up and shutdown); none are opened yet.
void OzInput_Startup();
void OzInput_Shutdown();
