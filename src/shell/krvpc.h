// The client entry's words that the layers below it read and write: the client log line, the
// caption of its boxes, the client's version, whether a debugger watches, and the exit action the
// last page chose. The entry itself (the launcher hand-off, the start-up checks, the game main in
// its guard) is game/krvpc.h.
#pragma once
#include <cstdint>

// Text boxes of the entry point use this caption.
extern const char* const kClientCaption;  // "Caldrevo Online"

extern uint16_t gClientVersion[3];
// What the launcher handed over: the account's name (32 bytes and a zero) and its password (16 and
// a zero), read by the login page, which wipes the password once the login is done; and the
// program file's integrity value the login sends.
extern uint8_t gLauncherLoginData[33];
extern uint8_t gLauncherLoginData2[17];
extern uint32_t gExeChecksum;
extern uint32_t gExitAction;             // 0 nothing, 1 open gExitUrl, 2 start the patching program
extern char gExitUrl[512];
extern int32_t gDebuggerPresent;

// Writes a line to the client log when it exists and is on.
void KrvPc_LogLine(const char* text);
