// Hands the navigation frame (frontend/lframe.h) the screens' services its buttons lead to.
#pragma once

// The game main's screen installation calls it at start.
void Screens_InstallFrameHooks();
