// The database layer's start and stop of the table library: the library's folder is the
// database folder of the data-path table, and a fatal report of the library becomes the game's
// fatal message. Nothing in the client calls them; the library's tests and tools do.
#pragma once
#include <cstdarg>

// Sets the library's folder to the database folder, installs DbDbfReport as its report hook and
// prepares the nine record tables (DBF_LoadAll). 1, or 3 when there is no database folder (the
// data-path table isn't built).
int DbDbfStart();
// Shuts the library down; 1.
int DbDbfStop();
// The library's report hook: formats the message (at most 4095 characters) and hands it, with the
// reporting file's name (the text after its last backslash) and line, to AbortMessage, which shows
// the fatal message and ends the program.
int DbDbfReport(const char* file, int line, const char* format, va_list args);
