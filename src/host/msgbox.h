// Message boxes. With a display they are SDL's message boxes; headless (no display, SDL's dummy or
// offscreen driver, or CALDREVO_HEADLESS set) the text goes to stderr and the box answers with its
// default button, so that nothing ever waits for a person who is not there. SDL shows each line as
// given, so a box breaks its text into lines that fit the desktop first.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// The text of a box as lines of at most `limit` characters (UTF-8 code points, limit >= 1): broken
// at spaces, the text's own line breaks kept ("\r\n" or "\n"), a word longer than a line split
// where it must. Spaces at a break are dropped; an empty text is one empty line.
std::vector<std::string> BreakLines(const std::string& text, size_t limit);
// The characters a box's line holds on a desktop `desktopWidth` pixels wide: about two thirds of
// it; 70 when the width is unknown (0 or less).
size_t BoxLineLimit(int desktopWidth);

// True when no box can be shown to a person.
bool Headless();

// Replaces the boxes (tests, and a front end that draws its own); an empty function restores them.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Told of every box before it is shown or answered for (also when a handler answers it); the
// client writes warnings and errors to its log through it. An empty function removes it.
using MessageBoxObserver = std::function<void(const std::string& text, const std::string& caption, unsigned flags)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

// Text for the debugger's eyes: written to stderr only when CALDREVO_DEBUG_OUTPUT is set.
void DebugOutput(const std::string& text);

}  // namespace host
