// Message boxes. With a display they are SDL's message boxes; headless (no display, SDL's dummy or
// offscreen driver, or CALDREVO_HEADLESS set) the text goes to stderr and the box answers with its
// default button, so that nothing ever waits for a person who is not there.
#pragma once
#include <functional>
#include <string>

namespace host {

// Button sets and icons, with the values the game's callers have always passed.
enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbSystemModal = 0x1000,
};
// Answers.
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

// True when no box can be shown to a person.
bool Headless();

// Replaces the boxes (tests, and a front end that draws its own); an empty function restores them.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Text for the debugger's eyes: written to stderr only when CALDREVO_DEBUG_OUTPUT is set.
void DebugOutput(const std::string& text);

}  // namespace host
