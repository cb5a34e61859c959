// The game's fatal-report routine. Once the game main runs, every fatal report of the system (the
// platform's and the game's own) comes here instead of the platform's SYS_abort: the same steps,
// with the product's title as the box caption and a trace line in the debugger output at each
// step ("KRVAM n"), so that a report that hangs shows where.
#pragma once

// The caption of the report being made: written before the report hooks run, read by the crash
// file's hook.
extern char gAbortCaption[256];

// Same contract as SYS_abort: 0 when a hook cancelled the report, 1 when called again on the
// thread that is already reporting; otherwise shows the box and ends the process.
int AbortMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Turns off the report position in the caption and the printing of reports (the platform's
// show-position and print-on-abort switches).
void KrvAbortMsg_ClearLogSwitches();
