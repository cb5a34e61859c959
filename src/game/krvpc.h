// The client's entry: the launcher hand-off, the single-instance guard, the start-up checks, the
// game main inside its guard, and the exit action of the last page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/krvpc.h"

// The program file as installed in the install folder (it was "quelm.exe").
extern const char* const kProgramFile;

namespace host { struct Icon; }
// The game icon ("caldrevo.bmp" beside the program), null when missing.
extern const host::Icon* gGameIcon;

// args are the command-line words after the program name. Returns the process's exit status:
// 0, or kSysExitFailure when the start-up ended without running the game (the message is shown
// and written to the client log); a game that ran ends the process itself.
int WinMain(const std::vector<std::string>& args);

// The command line as one text, the words joined by blanks.
std::string KrvPc_CommandLine(const std::vector<std::string>& args);
// 1 when both hand-off values were received ("-NPW(%x/%x)" naming two atoms), else 0.
int ReadLauncherAtoms(const char* commandLine);
int KrvPc_HexDigit(char c);
// Copies the version text ("1, 0, 0, 0") when the program is the installed client; 1 on success.
int Platform_ReadVersion(char* buffer, int size);
// Parses the version text into gClientVersion; 0 no text, 1 fewer than 3 numbers, 2 stored.
int KrvPc_StoreVersion(const char* text);
int ComputeExeChecksum();
// Integrity value of a file's bytes (CRC-32); 0 for an empty or unreadable file.
uint32_t KrvPc_FileChecksum(const std::string& path);
void KrvPc_ExitHandler();
void KrvPc_DisableCdAutoplay();
void KrvPc_RestoreCdAutoplay();
// The single-instance mutex name, "%s_RUNNING_MUTEX" of "quelm.exe".
std::string KrvPc_MutexName();
// Starts the launcher "tqn\QLM.exe" of the install folder with the given words; 1 when started.
int KrvPc_StartLauncher(const std::vector<std::string>& args);

// The crash hooks: the crash file's report hook in front of the chain, "except.txt" deleted, and
// AbortMessage as the platform's report routine.
void KrvPc_InstallCrashHooks();
// Writes the report's caption and text to standard output and to "except.txt", calls the hook
// it replaced, then breaks into an attached debugger or adds a stack trace to "except.txt".
// Returns 1: the report goes on.
int KrvPc_FatalHookExceptTxt(const char* text);

// Command-line switch hook (recognises none: 1) and pre-start hook (0 lets the game main go on).
int KrvArgs_Parse(const char* commandLine);
int KrvArgs_PreStart();
